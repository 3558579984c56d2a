/* A host of the C interface: creates a control, sets its city and folders,
 * asks for a batch query conversion and reports the system's message when it
 * fails, then reads a batch answer (result text) into a typed result and
 * prints every NFS-e as "Propriedade: valor" lines.
 *
 *   exemplo ESQUEMAS SCRIPTS RESPOSTA.txt
 *
 * Exit status 0 when every call behaved as described, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varnelx.h"

static int falhas = 0;

static void confere(int condicao, const char *o_que) {
  if (!condicao) {
    fprintf(stderr, "falhou: %s\n", o_que);
    falhas++;
  }
}

static void progresso(void *user, const char *message) {
  int *contador = (int *)user;
  (*contador)++;
  fprintf(stderr, "progresso: %s\n", message);
}

/* The whole file as a NUL-terminated text, or NULL. */
static char *ler_arquivo(const char *nome) {
  FILE *f = fopen(nome, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *texto = malloc((size_t)n + 1);
  if (texto && fread(texto, 1, (size_t)n, f) != (size_t)n) {
    free(texto);
    texto = NULL;
  }
  if (texto) texto[n] = '\0';
  fclose(f);
  return texto;
}

/* Prints every text property of a result. */
static void imprime(vx_resultado *r) {
  int32_t n = 0;
  vx_resultado_property_count(r, &n);
  for (int32_t i = 0; i < n; i++) {
    char *nome = NULL, *valor = NULL;
    if (vx_resultado_property_name(r, i, &nome) == VX_OK && vx_resultado_get(r, nome, &valor) == VX_OK) {
      printf("%s: %s\n", nome, valor);
    }
    vx_free(valor);
    vx_free(nome);
  }
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "uso: %s ESQUEMAS SCRIPTS RESPOSTA.txt\n", argv[0]);
    return 2;
  }
  printf("varnelx %s\n", vx_version());

  vx_control *control = NULL;
  if (vx_control_new(&control) != VX_OK) return 1;

  char *delimitador = NULL;
  confere(vx_control_get(control, VX_DELIMITADOR_DO_CAMPO, &delimitador) == VX_OK, "delimitador do campo");
  confere(delimitador && strcmp(delimitador, ";") == 0, "delimitador padrão");
  vx_free(delimitador);

  vx_control_set(control, VX_CIDADE, "SAOPAULO");
  vx_control_set(control, VX_DIRETORIO_ESQUEMAS, argv[1]);
  vx_control_set(control, VX_DIRETORIO_SCRIPTS, argv[2]);
  int mensagens = 0;
  vx_control_set_progress(control, progresso, &mensagens);

  /* A city without provider pack: the conversion fails with the message. */
  vx_resultado *lote = NULL;
  vx_status st = vx_converter_tipo(control, VX_RET_LOTE, "<ConsultarLoteRpsResposta/>", &lote);
  printf("conversao: %d %s\n", (int)st, vx_control_last_error(control));
  confere(st == VX_ERRO && lote == NULL, "conversão sem arquivo de mapeamento");

  /* A batch answer read by the host itself. */
  char *resposta = ler_arquivo(argv[3]);
  confere(resposta != NULL, "arquivo de resposta");
  if (resposta && vx_resultado_new(VX_TIPO_RET_CONSULTA_LOTE, &lote) == VX_OK) {
    confere(vx_resultado_load(lote, resposta, ";") == VX_OK, "carga da resposta");
    int32_t n = 0;
    vx_resultado_count(lote, &n);
    printf("NFS-e: %d\n", (int)n);
    for (int32_t i = 0; i < n; i++) {
      vx_resultado *nfse = NULL;
      if (vx_resultado_item(lote, i, &nfse) == VX_OK) {
        imprime(nfse);
        vx_resultado_free(nfse);
      }
    }
    vx_resultado *fora = NULL;
    confere(vx_resultado_item(lote, n, &fora) == VX_ERRO && fora == NULL, "índice fora da lista");
    printf("item %d: %s\n", (int)n, vx_resultado_last_error(lote));
    vx_resultado_free(lote);
  }
  free(resposta);

  vx_control_free(control);
  return falhas == 0 ? 0 : 1;
}
